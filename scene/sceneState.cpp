// The fixed GL state both modes draw with, apart from the fixed program's scene so viewer mode takes it without
// that scene's display-list font (which the browser's GL has no lists for).
#include "scene/glApi.h"
#include "scene/scene.h"

void setSceneState()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}
