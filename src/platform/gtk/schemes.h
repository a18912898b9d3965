#pragma once

#include "gtk_guard.h"

#include <functional>

#include <webkit2/webkit2.h>

#include "scheme_response.h"

namespace vz {
class AssetTable;
class Executor;
}

namespace vz::gtk {

// Computes the answer on a worker and finishes the request on the main thread, so the page's
// synchronous requests never wait on the main loop doing file work.
void answer_on_worker(Executor& executor, WebKitURISchemeRequest* request, std::function<SchemeResponse(std::string const& uri)> handler);

} // namespace vz::gtk
