#pragma once
// Delimited tables (CSV, TSV): a header row naming the columns, then one star
// per row.
#include "base/io.h"
#include "lib/catalog/star_maker.h"

void import_table(Input& in, char delim, StarMaker& m);
