#pragma once

// Request functions' internal forms that also tell what the answer held.

#include <toskar/records.hpp>

namespace toskar
{

// GetSASITTopologyInfo; *received: the topology bytes taken from the answer.
int getSasitTopology(unsigned ctrl, Topology_T* topology, unsigned* received);

} // namespace toskar
