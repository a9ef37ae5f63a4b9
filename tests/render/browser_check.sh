#!/usr/bin/env bash
# Loads rendered certificates in headless Chromium: each page must load
# without a console message of error level, and its screenshot (desktop and
# phone width) is kept under BUILD/render-artifacts/. With --readme the
# screenshot of the typical temperature certificate also replaces
# docs/dcc-render.png. Pages: a small certificate of the test suite's own,
# the published certificates kept in tests/data/certificates and, when
# CALYRA_CORPUS is set, the certificates of other projects' tools found
# there (they state no licence and are not kept here).
#
#   tests/render/browser_check.sh BUILD-FOLDER [--readme]
#
# Exit status 77 (skipped) when chromium is not installed.
set -euo pipefail

build=$(cd "$1" && pwd)
readme=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
    echo "chromium is not installed (apt-get install -y chromium): browser check skipped"
    exit 77
fi

artifacts=$build/render-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test suite's own certificate, taken out of its header.
sed -n '/R"xml(/,/)xml"/p' "$here/fixture_certificate.h" | sed '1s/.*R"xml(//; $d' >"$work/fixture.xml"
inputs=("$work/fixture.xml" "$here"/../data/certificates/*.xml)
if [ -n "${CALYRA_CORPUS:-}" ] && [ -d "$CALYRA_CORPUS/dcc-current" ]; then
    inputs+=("$CALYRA_CORPUS"/dcc-current/*.xml)
else
    echo "CALYRA_CORPUS is not set: the certificates of other projects' tools are not loaded"
fi

browse() {  # profile, then chromium's own arguments
    local profile=$1
    shift
    timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --enable-logging=stderr --v=0 "$@"
}

failures=0
for input in "${inputs[@]}"; do
    name=$(basename "$input" .xml)
    page=$artifacts/$name.html
    "$build/dcc-render" "$input" -o "$page" -m content >/dev/null || [ $? -eq 3 ]
    profile=$(mktemp -d "$work/profile.XXXXXX")
    browse "$profile" --dump-dom "file://$page" >"$work/$name.dom" 2>"$work/$name.log" || true
    # Messages the page causes are logged as CONSOLE lines (errors of
    # scripts, refused content, missing resources).
    if grep -E 'CONSOLE|Refused|ERR_FILE_NOT_FOUND|Uncaught' "$work/$name.log"; then
        echo "FAIL $name: the page logged the messages above"
        failures=$((failures + 1))
    fi
    # Every table and plot of the file is in the page the browser built.
    for part in '<table class="values">' '<svg class="plot"'; do
        if [ "$(grep -o "$part" "$page" | wc -l)" != "$(grep -o "$part" "$work/$name.dom" | wc -l)" ]; then
            echo "FAIL $name: the loaded page lost some of its '$part'"
            failures=$((failures + 1))
        fi
    done
    if ! grep -q '<h1>' "$work/$name.dom"; then
        echo "FAIL $name: the page did not load"
        failures=$((failures + 1))
    fi
    browse "$profile" --hide-scrollbars --window-size=1200,1800 --screenshot="$artifacts/$name.png" "file://$page" \
        >/dev/null 2>&1 || true
    browse "$profile" --hide-scrollbars --window-size=390,1800 --screenshot="$artifacts/$name-phone.png" "file://$page" \
        >/dev/null 2>&1 || true
    for shot in "$artifacts/$name.png" "$artifacts/$name-phone.png"; do
        if [ ! -s "$shot" ] || [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
            echo "FAIL $name: no screenshot $shot"
            failures=$((failures + 1))
        fi
    done
    echo "loaded $name: $artifacts/$name.png"
done

if [ "$readme" = "--readme" ]; then
    # The whole page, tall enough for its results table and plots.
    profile=$(mktemp -d "$work/profile.XXXXXX")
    browse "$profile" --hide-scrollbars --window-size=960,4700 --screenshot="$here/../../docs/dcc-render.png" \
        "file://$artifacts/dcc_gp_temperature_typical_v12.html" >/dev/null 2>&1
    echo "docs/dcc-render.png replaced"
fi
[ "$failures" -eq 0 ]
