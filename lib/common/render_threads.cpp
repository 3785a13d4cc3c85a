/*
 * Checks a requested thread count against the allowed range and limits it to oneTBB's default
 * concurrency, never below one.
 */
#include "lib/common/render_threads.h"

#include <tbb/info.h>

#include <algorithm>

#include "lib/common/user_error.h"

void check_render_threads(int threads, const char* where) {
    if (threads < 0 || threads > MAX_RENDER_THREADS)
        throw UserError(std::string("bad ") + where + " " + std::to_string(threads) +
                        ": expected 0 (one per core) to " + std::to_string(MAX_RENDER_THREADS));
}

int granted_render_threads(int asked) {
    const int offered = std::max(1, tbb::info::default_concurrency());
    // With 4 threads offered, asking 8 gives 4 and asking 0 gives 4.
    return asked > 0 ? std::min(asked, offered) : offered;
}
