// render/identity.h: the identity of how this tracer traces, a number written into every
// part and checkpoint so that rows traced by builds that trace differently are never merged
// into one picture or resumed from one another, and the digests of the pictures that pin it.
#pragma once

#include <cstdint>

// Raise this by one in every change that alters a byte of any picture (a constant, an order
// of operations, the sampling, the generator's use, how a scene file is read...), and put
// the digests the identity test prints into RAY_IDENTITY_PICTURES and a line for the new
// number at the end of RAY_IDENTITY_HISTORY. Builds whose pictures are the same keep the
// number, whatever their version, and their parts merge.
constexpr uint32_t RAY_TRACE_IDENTITY = 1;

// One picture traced by brevan-render: a scene of the repository with its camera at
// width x height pixels, in a mode, and the SHA-256 of the TGA file made.
struct RayIdentityPicture {
    const char *scene; // relative to the repository's root
    const char *mode;  // "plain", "distributed", "gi" or "gi-distributed"
    int width, height;
    const char *sha256; // 64 lower-case hex digits
};

// The pictures of this identity: every example scene and test fixture, small, in each mode
// that traces in seconds (the showcase's mirror and glass nest gathers for minutes even at a
// few pixels: no global illumination for it).
constexpr RayIdentityPicture RAY_IDENTITY_PICTURES[] = {
    {"scenes/showcase.rt4", "plain", 40, 30,
     "db11e7af34b17acab48d837fbead0615103f1f1bc2033658370834e1aa0094ea"},
    {"scenes/showcase.rt4", "distributed", 40, 30,
     "f9a223d5a5b62ef653d0d974dc420bd8071429a3be00ab9fe72d1d25610a6f9f"},
    {"scenes/simple.rt4", "plain", 40, 30,
     "2c5ce327673e158ca72f2501a48ea2409f44382e277f4d92356e3917a01bc859"},
    {"scenes/simple.rt4", "distributed", 40, 30,
     "ae2e5accc6a722bf89fd1c7ea5a2fee94e4e0a853781edf37503bc5eb7eb07fa"},
    {"scenes/simple.rt4", "gi", 40, 30,
     "1c2b2dce2bf0d25afc977d0e69174867b9c0df0fa88e7d71b9b10137f94ec9fc"},
    {"tests/data/scenes/basic.rt4", "plain", 32, 24,
     "39c7a7d59891620bcf7c4c748b88df0ee9eafe0f274caa9dd8e62b512d00e240"},
    {"tests/data/scenes/basic.rt4", "distributed", 32, 24,
     "caebf83a13b28c46cb2ddeaedcf00db1216c15202246dbe6ea0f8c06a69433ff"},
    {"tests/data/scenes/basic.rt4", "gi", 32, 24,
     "3e151b968f4c41587a370eab2216b0c0e0bd5f7f16293702460d7d7b6bdecae5"},
    {"tests/data/scenes/textured.rt4", "plain", 32, 24,
     "4ca401091ea7838202f825cc9522fd517091e75b75937b6d4e6280d18b3d8382"},
    {"tests/data/scenes/textured.rt4", "distributed", 32, 24,
     "383fb8b477184ff6cde50e443fdf830f5c70e23290fa6211310a0c777dc7b0cd"},
    {"tests/data/scenes/textured.rt4", "gi", 32, 24,
     "43c593c4fe5cae3c721a6e97790d1636ade00fc8643148b1b419ee992acc6037"},
    {"tests/data/scenes/gi.rt4", "plain", 8, 6,
     "734507121e9027adbc10aed907b381b69e76e0642e907023dc08627aa5c3ed71"},
    {"tests/data/scenes/gi.rt4", "gi", 8, 6,
     "6a396725c7df93de84e476302bc1c96b9f14268156e73e6ce3fd43b59d09f561"},
    {"tests/data/scenes/gi.rt4", "gi-distributed", 8, 6,
     "7f96c561908fbfb78c925863ec9807d8b1615c3b2768d0b93f048e91e98b2a56"},
    {"tests/farm/floor.rt4", "plain", 40, 30,
     "e7f4c86a02e0d5512f0fba36d6fa9f6fff8734dd4f16ec3bfb0044ec902619de"},
    {"tests/farm/floor.rt4", "distributed", 40, 30,
     "f72459b66c16eee3ca55b320283e2282f1ac9b3adea88187c09d7e40c6b248ff"},
    {"tests/farm/floor.rt4", "gi", 40, 30,
     "dbf792a9f524c5a4b191b0e0ab84d52b2321dd69745947b6d8e05e7548fff03c"},
    {"tests/farm/mirror.rt4", "gi", 16, 12,
     "434b968b8fb625e2e0d10afe1713eb290546de3801ad94d65068d919d596daff"},
    {"tests/farm/mirror.rt4", "gi-distributed", 16, 12,
     "614ad53d30e481f2cf60ff99968621794ce2ea852d3d4eac33e4a42fb7b5e539"},
    {"tests/farm/pictures.rt4", "gi", 32, 24,
     "fa8d0c112d2e1a4e588ebc7ecdb3547dbd82215c0c70c41ae7e66211a401386c"},
};

// Every identity there has been and the SHA-256 of its table above (each row as
// "scene mode WIDTHxHEIGHT sha256\n"), oldest first; lines are added, never changed, so that
// a table changed without a new number fails the identity test.
struct RayIdentityTable {
    uint32_t identity;
    const char *sha256;
};
constexpr RayIdentityTable RAY_IDENTITY_HISTORY[] = {
    {1, "3ab36c97ce44359baa0d6f86cad9aefbe0d0577cdc2a9819861f2d3d8c931f4e"},
};
