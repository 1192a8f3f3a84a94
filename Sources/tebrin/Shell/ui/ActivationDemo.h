#pragma once

namespace varnoli {

// `varnoli activation-demo`: a scripted series of the system's own windows opened and closed, each
// stage checked against the activation policy it must leave (regular while a real window is open,
// accessory otherwise); a sticky note never promotes. 0 when every stage held, else 1.
int runActivationDemo();

}  // namespace varnoli
