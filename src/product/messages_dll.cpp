// FerntrackerMessages.dll: the texts of the service's event-log entries, looked up by event id.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) const char* ferntracker_event_text(std::uint32_t id) {
    switch (id) {
    case 1: return "The Ferntracker service started.";
    case 2: return "The Ferntracker service stopped.";
    case 3: return "The Ferntracker service could not open its history database.";
    default: return "Ferntracker event.";
    }
}
