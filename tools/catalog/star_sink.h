#pragma once
// Where converted stars go: a database writer, or a test's collection.
#include "tools/catalog/star_record.h"

class StarSink {
  public:
    virtual ~StarSink() {}
    virtual void add(const CatalogStar& star) = 0;
};
