/*
 * Checks that catalogue values convert to parsecs, that unusable values become 0, and which unit
 * names and help phrases each use offers.
 */
#include "lib/catalog/distance_unit.h"

#include <gtest/gtest.h>

TEST(DistanceUnit, CatalogueValuesToParsecs) {
    // A parallax of 6.55 mas is 1000 / 6.55 ≈ 152.7 pc.
    EXPECT_DOUBLE_EQ(parsecs_from(6.55, DistanceUnit::PARALLAX_MAS), 1000 / 6.55);
    EXPECT_DOUBLE_EQ(parsecs_from(-1, DistanceUnit::PARALLAX_MAS), 0);
    // 8.6 ly divided by 3.261563777 ly per parsec is about 2.6368 pc.
    EXPECT_NEAR(parsecs_from(8.6, DistanceUnit::LIGHT_YEAR), 2.637, 1e-3);
    EXPECT_EQ(parsecs_from(12.5, DistanceUnit::PARSEC), 12.5);
    for (double unknown : {0.0, -3.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(parsecs_from(unknown, DistanceUnit::LIGHT_YEAR), 0) << unknown;
    // Distances too large for a double are unknown too.
    EXPECT_EQ(parsecs_from(1e-320, DistanceUnit::PARALLAX_MAS), 0);
    // 1e300 pc times about 2.06e15 scene units per parsec overflows a double, so the distance is
    // 0.
    EXPECT_EQ(
        scene_distance(1e300, distance_unit(DistanceUnit::ASTRONOMICAL_UNIT).per_parsec * 1e10), 0);
    // 2.5 pc at 4 units per parsec is exactly 10.
    EXPECT_EQ(scene_distance(2.5, 4), 10);
}

// The command line offers each unit only where it makes sense: a parallax is
// no scene unit, and no catalogue gives distances in astronomical units.
TEST(DistanceUnit, NamesAndHelpServeEachUse) {
    using V = std::vector<std::string>;
    EXPECT_EQ(distance_unit_names(DistanceUse::CATALOG), (V{"pc", "ly", "mas"}));
    EXPECT_EQ(distance_unit_names(DistanceUse::SCENE), (V{"pc", "ly", "au"}));
    EXPECT_EQ(distance_unit_descriptions(DistanceUse::CATALOG),
              "parsecs, light years, or a parallax in milliarcseconds");
    EXPECT_EQ(distance_unit_descriptions(DistanceUse::SCENE),
              "parsecs, light years, or astronomical units");

    const DistanceUnitInfo* ly = find_distance_unit("ly", DistanceUse::SCENE);
    ASSERT_NE(ly, nullptr);
    EXPECT_EQ(ly->per_parsec, 3.261563777);
    EXPECT_EQ(find_distance_unit("au", DistanceUse::SCENE)->per_parsec, 206264.806247);
    EXPECT_EQ(find_distance_unit("mas", DistanceUse::CATALOG)->unit, DistanceUnit::PARALLAX_MAS);
    EXPECT_EQ(find_distance_unit("mas", DistanceUse::SCENE), nullptr);
    EXPECT_EQ(find_distance_unit("au", DistanceUse::CATALOG), nullptr);
    // Names must match exactly, so "PC" in upper case is not found.
    EXPECT_EQ(find_distance_unit("PC", DistanceUse::CATALOG), nullptr);
}
