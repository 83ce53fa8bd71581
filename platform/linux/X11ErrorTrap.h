#pragma once
// Xlib reports protocol errors and broken connections through process-wide handlers whose
// defaults exit the program. Connections registered here record their first protocol error
// instead (read and cleared by the owner) and survive a lost server; other connections' errors
// go to the handlers that were there before.
struct _XDisplay;

namespace kiv {

void watchErrors(_XDisplay* display);
void unwatchErrors(_XDisplay* display);
void clearTrappedError(_XDisplay* display);
// The first error since the last clear (0, Success, when none).
int trappedError(_XDisplay* display);

}  // namespace kiv
