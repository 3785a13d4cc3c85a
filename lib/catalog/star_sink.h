#pragma once
// Where converted stars go: a database writer, or a test's collection.
#include "lib/catalog/catalog_star.h"

class StarSink {
  public:
    virtual ~StarSink() {}
    virtual void add(const CatalogStar& star) = 0;
};
