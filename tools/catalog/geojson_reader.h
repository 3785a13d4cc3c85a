#pragma once
// The bundled catalogue's GeoJSON: a FeatureCollection of points, one star each.
#include "base/io.h"
#include "tools/catalog/star_maker.h"

// The document is read whole, up to the options' max_geojson_bytes.
void import_geojson(Input& in, StarMaker& m);
