// app/trace_stop.cpp: stopping a trace. The trace is the idle action: putting the preview in
// its place stops it where it is, as a load does.
#include "app/state.h"

void appStopTrace() {
    if (app.idle == APP_IDLE_TRACE)
        appSetIdle(APP_IDLE_PREVIEW);
}
