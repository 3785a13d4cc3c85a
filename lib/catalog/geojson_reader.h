#pragma once
// The bundled catalogue's GeoJSON: a FeatureCollection of points, one star each.
#include "base/io.h"
#include "lib/catalog/star_maker.h"

// The document is streamed: only the feature being read is held, up to 1 MiB.
void import_geojson(Input& in, StarMaker& m);
