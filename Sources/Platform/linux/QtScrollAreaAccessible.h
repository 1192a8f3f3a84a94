#pragma once

namespace varnoli {

// Puts a scroll area's accessibility interface that checks the child index it is asked for in
// place of the toolkit's own. Called once, after the application object exists.
void installScrollAreaAccessible();

}  // namespace varnoli
