#pragma once
// The kernel's handler of every record taken from its two queues: requests become calls on scenes,
// the scene manager, the GUI, the render windows, the parameter registry, the module servers and the
// interpreter. It runs on the thread that drains the queue and never frees or keeps the record. False
// when the record is not to be handed to the modules: it has been answered for them (an image request
// that no module will render), or the kernel is shutting down.

namespace KELO {

struct Event;
class Kernel;

bool KernelEventDispatch(Kernel& kernel, const Event& event);

}  // namespace KELO
