/*
 * Keeps one process-wide set of callbacks, built empty on the first call, so callers test a
 * callback before calling it.
 */
#include "people_actions.h"

namespace tarvex {

PeopleActions& peopleActions() {
    static PeopleActions actions;
    return actions;
}

}  // namespace tarvex
