#include "panel/StandaloneHost.h"

namespace panel
{
namespace
{
// Set only by the standalone application, which has one window and one processor.
StandaloneHost* registeredHost = nullptr;
} // namespace

StandaloneHost* standaloneHost()
{
    return registeredHost;
}

void setStandaloneHost(StandaloneHost* host)
{
    registeredHost = host;
}
} // namespace panel
