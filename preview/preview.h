// preview/preview.h: the OpenGL z-buffer preview of a scene, drawn with the fixed-function
// pipeline: the scene's camera, lights, materials and primitives, as the tracer will see them.
// Both functions need a current OpenGL context and leave its state as they found it, except
// the viewport (0, 0, w, h) and the depth function (GL_LESS). Neither binds a texture: boxes
// are drawn with whatever texture is bound, the last one the scene loader made.
#pragma once

#include "scene/scene.h"

// Clears to the background colour and draws every object of the scene as seen by its camera
// into a w x h viewport. The scene must have a camera. Leaves the projection and model-view
// matrices changed: the caller saves them around the call.
void prvDrawScene(const Scene *scene, int w, int h);
// The same with the viewport's lower-left corner at (x, y) of the window, which may lie outside
// it (a window that shows part of a large picture, or the picture scaled down). The viewport
// is left at (x, y, w, h).
void prvDrawSceneAt(const Scene *scene, int x, int y, int w, int h);

// Draws one object in the current model-view frame with the current material: a sphere
// (50 x 50), a triangle with its face normal, or a box from -1..1 cubes with texturing on.
// Other kinds draw nothing.
void prvDrawObject(const Object *object);
