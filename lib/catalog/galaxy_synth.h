#pragma once
// Stars drawn from the Galaxy model (galaxy_model.h) over the whole sky:
// the sky is cut into 1° × 1/90-in-sin b cells of galactic coordinates; each
// cell draws a Poisson number of stars from its line of sight's counts, each
// star with its distance, absolute magnitude and population, its extinction,
// a colour from its absolute magnitude and population, and an ICRS position.
// Cells are drawn in parallel, each from its own random stream, and written
// in a fixed order: the same seed gives the same file on any number of
// threads. Only a few cells' stars are held at a time, and a dense cell's
// are drawn and written in pieces: any window runs in bounded memory.
#include <vector>

#include "lib/catalog/database_writer.h"
#include "lib/catalog/synth.h"

// Expected stars over the whole sky with fainter_than < V < brighter_than.
double galaxy_expected_stars(double fainter_than, double brighter_than);

// Expected stars over the whole sky brighter than each of the ascending V limits.
std::vector<double> galaxy_sky_counts_brighter(const std::vector<double>& v);

// Draws the stars of opt's magnitude window into `writer` and finishes it.
// Raises UserError for bad options and for more stars than a database holds.
void synthesize_galaxy(const SynthOptions& opt, StarDatabaseWriter& writer);
