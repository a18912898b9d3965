#pragma once

// The toolkit layer is compiled only into the window side of the program; the core library never
// gets here, and this guard turns an accidental include into a build error.
#ifndef VELORA_PLATFORM_GTK
#error "platform/gtk headers are only for the GTK layer; the core must stay toolkit-free"
#endif
