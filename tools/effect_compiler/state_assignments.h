// State-object blocks (SamplerState, BlendState, DepthStencilState,
// RasterizerState): their assignments become Direct3D 11 description values.
#pragma once

#include <string>
#include <vector>

#include "effects/effect_format.h"
#include "tokenizer.h"

namespace fxc {

struct StateAssignment {
  std::string name;        // as written, e.g. "AddressU", "BlendEnable"
  int index = 0;           // BlendEnable[1] -> 1
  std::vector<Token> value;
  int line = 0;
};

// Applies the assignments to the state's description; false with a message
// naming the first unknown state or value.
bool applyStateAssignments(fx::StateObject& state, const std::vector<StateAssignment>& assignments,
                           std::string& error, int& errorLine);

}  // namespace fxc
