// A viewer state set up as a session sets it: the window's size, then the models framed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "viewer/viewerState.h"

inline void initViewerState(ViewerState& state, int32_t width, int32_t height, const Md2Model* body,
                            const Md2Model* weapon, int32_t firstFrame = 0, int32_t lastFrame = INT32_MAX)
{
    state.width = std::max(width, 1);
    state.height = std::max(height, 1);
    setViewerModels(state, body, weapon, firstFrame, lastFrame);
}
