// preprocessor/structure/pending_stages.cpp — placeholders of the structure and molecule stages.
#include "structure/pending_stages.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"

namespace vestromal {

void stage_not_available(const char* name) {
  // The stage name is written into the error message on the listing file, and the run then stops
  // with fatal status, so the call never returns.
  fortio::write(cact.listing_unit, R"(/," ERROR - ",A," is not available yet in this version of VESTROMAL",/)", name);
  fortio::stop(fortio::kFatal);
}

void stage_noted(const char* name) {
  // This writes the same text as a note, but the run goes on.
  fortio::write(cact.listing_unit, R"(/," Note - ",A," is not available yet in this version of VESTROMAL",/)", name);
}


}  // namespace vestromal
