#pragma once
// The HTTP side of kt7 serve: the page, its files and the JSON API, each
// request through the access guard first.
#include <httplib.h>

#include "kt7/serve/access_guard.h"
#include "kt7/serve/bench_session.h"

namespace kt7 {

// Sets the routes, the guard and the headers every response carries. The
// policy's port must be the one bound before the first request comes.
void setUpBenchServer(httplib::Server& server, Bench& bench, const AccessPolicy& policy);

}  // namespace kt7
