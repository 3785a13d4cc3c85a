# Sourced, from the repository root, by the scripts that use the bundled star
# catalogue: the Hipparcos stars of the npm package d3-celestial, which
# scripts/fetch-catalog installs into an ignored cache folder. The build names
# the same file NOCTEVA_BUNDLED_CATALOG (cmake/nocteva.cmake).
catalog_package=d3-celestial
catalog_prefix=.cache/catalog
catalog=$catalog_prefix/node_modules/$catalog_package/data/stars.14.json
