# Sourced by the benchmark scripts. The published certificates and the
# bundled schemas kept in the repository:
repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
certificates=$repository/tests/data/certificates
bundle=$repository/schemas

# Lays the bundled schemas of releases 3.1.1 and 3.1.2 into a cache below $1
# the way the schema cache writes them (imports rewritten to the local
# copies) and points XDG_CACHE_HOME at it, so every run is offline.
lay_corpus_cache() {
    export XDG_CACHE_HOME=$1/cache
    local version folder
    for version in 3.1.1 3.1.2; do
        folder=$XDG_CACHE_HOME/Calyra/$version
        mkdir -p "$folder"
        cp "$bundle/ptb.de/si/v2.1.0/SI_Format.xsd" "$folder/"
        sed "s#https://ptb.de/si/v2.1.0/SI_Format.xsd#$folder/SI_Format.xsd#g" \
            "$bundle/ptb.de/dcc/v$version/dcc.xsd" >"$folder/dcc.xsd"
    done
}

# The usual start of a benchmark: $work, a temporary folder removed when the
# script exits, with the offline cache laid in it.
offline_workspace() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    lay_corpus_cache "$work"
}
