#pragma once
// Version of the plug-in interface this host layer speaks.
#define kDDImageVersion "17.0"
#define kDDImageVersionMajorNum 17
#define kDDImageVersionMinorNum 0
