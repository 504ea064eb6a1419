// The page's whole contract with the program over one model: the native functions it calls, the snapshot
// it asks for and the live tick it receives.
#pragma once

#include "panel/NativeFunctionTable.h"
#include "panel/PanelHost.h"
#include "panel/PanelSnapshot.h"
#include "panel/PanelTicker.h"

namespace panel
{
struct PanelContract
{
    PanelContract(PanelModel& model, PanelHost hostToUse) :
        host(std::move(hostToUse)),
        snapshot(model, host),
        ticker(model),
        functions(model, host, snapshot, ticker)
    {
    }

    PanelHost host;
    PanelSnapshot snapshot;
    PanelTicker ticker;
    NativeFunctionTable functions;
};
} // namespace panel
