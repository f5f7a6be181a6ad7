// The creation commands of the router ("crea ..."). They reach the creation
// engine through Engines on the same machinery as the simulation commands: the
// job area, worker jobs and the job-done flag.
#include "host/Router.h"

void Router::addCreationCommands(CommandTable& table) {
    // Rows of the creation commands go here, e.g.
    // table["crea progress"] = {.handler = &Router::creaProgress};
    (void)table;
}
