#pragma once
// The sky as seen from a site at an instant: the transformation between
// catalogue places (ICRS, epoch J2000, proper motion and parallax ignored) and
// observed azimuth and altitude, through ERFA's observed-place chain:
// light deflection by the Sun, annual and diurnal aberration, precession and
// nutation (IAU 2006/2000A), Earth rotation and the site's place on the
// Earth. Refraction is left out: a plate's stars are compared with a
// refraction-free model, and near the horizon refraction depends on weather
// that a render does not know. Polar motion is taken as zero.
//
// Azimuth is measured from north through east, altitude above the horizon
// (geodetic), both in degrees.
#include <erfa.h>
#include <erfam.h>

#include "lib/sky/site.h"
#include "lib/sky/utc_instant.h"

class ObservedSky {
  public:
    // `dut1` is UT1 − UTC in seconds (|dut1| < 0.9 s; 0 takes UT1 = UTC).
    // Throws UserError for an instant ERFA cannot place.
    ObservedSky(const Site& site, const UtcInstant& utc, double dut1);

    // ICRS (J2000) right ascension and declination → observed azimuth and altitude.
    void observed_from_icrs(double ra, double dec, double& az, double& alt) const;
    // Observed azimuth and altitude → ICRS right ascension (0..360) and declination.
    void icrs_from_observed(double az, double alt, double& ra, double& dec) const;

    // Local apparent sidereal time in degrees (0..360): the right ascension,
    // on the true equator and equinox of date, of the meridian.
    double local_sidereal_time() const { return local_sidereal_deg_; }

    const Site& site() const { return site_; }
    // ERFA's star-independent context for the site and instant (the
    // observer's barycentric place and velocity among it).
    const eraASTROM& context() const { return astrom_; }

  private:
    Site site_;
    eraASTROM astrom_;
    double local_sidereal_deg_ = 0;
};
