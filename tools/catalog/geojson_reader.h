#pragma once
// The bundled catalogue's GeoJSON: a FeatureCollection of points, one star each.
#include "base/io.h"
#include "tools/catalog/star_maker.h"

void import_geojson(Input& in, StarMaker& m);
