/*
 * Feeds each decoded Stellarium star through a StarMaker into `sink`, so its luminance, colour,
 * magnitude filter and distance follow the shared import path. The column options are forced to
 * B−V because that is the only colour index these records hold.
 */
#include "lib/catalog/stellarium_import.h"

#include "lib/catalog/star_maker.h"
#include "lib/catalog/stellarium_catalog.h"

StellariumHeader import_stellarium_catalog(const std::string& name, const std::string& bytes,
                                           const ImportOptions& options, ImportResult& result,
                                           StarSink& sink) {
    ImportOptions o = options;
    o.columns.color_index = ColorIndex::B_V;
    StarMaker m(name, o, result, sink);
    return read_stellarium_catalog(name, bytes, [&](const StellariumStar& s) {
        CatalogStar c;
        c.longitude = s.ra;
        c.latitude = s.dec;
        // in_range is handed to emit together with the record.
        const bool in_range = m.luminance(s.v, 0, 0, c.luminance);
        c.color = m.colors.color(s.bv);
        // A parallax of 0 marks an unknown one, so only positive values become distances.
        if (o.distances && s.parallax > 0)
            c.distance = scene_distance(parsecs_from(s.parallax, DistanceUnit::PARALLAX_MAS),
                                        o.scene_units_per_parsec);
        m.emit(c, in_range, true);
    });
}
