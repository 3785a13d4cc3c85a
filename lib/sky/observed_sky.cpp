#include "lib/sky/observed_sky.h"

#include <cmath>

#include "lib/common/user_error.h"

namespace {

double wrap360(double deg) {
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360.0 : deg;
}

}  // namespace

ObservedSky::ObservedSky(const Site& site, const UtcInstant& utc, double dut1) : site_(site) {
    // Pressure 0 switches refraction off; temperature, humidity and wavelength
    // then do not matter.
    double eo = 0;
    const int status =
        eraApco13(utc.jd1, utc.jd2, dut1, site.longitude * ERFA_DD2R, site.latitude * ERFA_DD2R,
                  site.height, 0.0, 0.0, 0.0, 0.0, 0.0, 0.55, &astrom_, &eo);
    if (status < 0) throw UserError("the time " + utc_text(utc) + " cannot be placed in UTC");
    // The local Earth rotation angle minus the equation of the origins (CIO
    // to equinox) is the local apparent sidereal time.
    local_sidereal_deg_ = wrap360((astrom_.eral - eo) * ERFA_DR2D);
}

void ObservedSky::observed_from_icrs(double ra, double dec, double& az, double& alt) const {
    eraASTROM a = astrom_;  // ERFA's routines take a non-const context
    double ri, di, aob, zob, hob, dob, rob;
    eraAtciq(ra * ERFA_DD2R, dec * ERFA_DD2R, 0.0, 0.0, 0.0, 0.0, &a, &ri, &di);
    eraAtioq(ri, di, &a, &aob, &zob, &hob, &dob, &rob);
    az = wrap360(aob * ERFA_DR2D);
    alt = 90.0 - zob * ERFA_DR2D;
}

void ObservedSky::icrs_from_observed(double az, double alt, double& ra, double& dec) const {
    eraASTROM a = astrom_;
    double ri, di, rc, dc;
    eraAtoiq("A", az * ERFA_DD2R, (90.0 - alt) * ERFA_DD2R, &a, &ri, &di);
    eraAticq(ri, di, &a, &rc, &dc);
    ra = wrap360(rc * ERFA_DR2D);
    dec = dc * ERFA_DR2D;
}
