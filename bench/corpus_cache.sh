# Sourced by the benchmark scripts. The published certificates and the
# bundled schemas kept in the repository:
repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
certificates=$repository/tests/data/certificates
bundle=$repository/schemas

# Lays the bundled schemas of releases 3.1.1, 3.1.2, 3.2.0 and 3.3.0 into a
# cache below $1 the way the schema cache writes them (imports rewritten to
# the local copies) and points XDG_CACHE_HOME at it, so every run is offline.
lay_corpus_cache() {
    export XDG_CACHE_HOME=$1/cache
    local version folder si
    for version in 3.1.1 3.1.2 3.2.0 3.3.0; do
        folder=$XDG_CACHE_HOME/Calyra/$version
        si=v2.1.0
        [ "$version" = 3.3.0 ] && si=v2.2.1
        mkdir -p "$folder/qudt"
        cp "$bundle/www.ptb.de/dcc/d-sig/xmldsig-core-schema.xsd" "$folder/"
        cp "$bundle/www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd" "$folder/qudt/"
        sed "s#https://www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd#$folder/qudt/quantitykind.xsd#g" \
            "$bundle/ptb.de/si/$si/SI_Format.xsd" >"$folder/SI_Format.xsd"
        sed -e "s#https://ptb.de/si/$si/SI_Format.xsd#$folder/SI_Format.xsd#g" \
            -e "s#https://www.ptb.de/dcc/d-sig/xmldsig-core-schema.xsd#$folder/xmldsig-core-schema.xsd#g" \
            -e "s#https://www.w3.org/TR/xmldsig-core/xmldsig-core-schema.xsd#$folder/xmldsig-core-schema.xsd#g" \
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
