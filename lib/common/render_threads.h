#pragma once
// How many threads a render or a map may ask for, and how many it gets: no
// more than the machine offers. oneTBB would refuse the rest anyway, with a
// warning of its own on the standard error, and a pool of many thousands of
// threads would exhaust the process. The pixels are the same on any number.
#include <string>

// The most threads a job may ask for.
const int MAX_RENDER_THREADS = 256;

// Throws UserError naming `where` unless 0 <= threads <= MAX_RENDER_THREADS.
void check_render_threads(int threads, const char* where);

// The threads a job runs on: those asked for (0: one per core), at most as
// many as the machine offers, at least one.
int granted_render_threads(int asked);
