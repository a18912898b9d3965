// Build-time tool: packs the staged front-end root into the asset table linked into the program.
#include <cstdio>
#include <exception>

#include "asset_packer.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_assets <front-end root> <output folder>\n");
        return 2;
    }
    try {
        auto packed = vz::tools::pack_folder(argv[1]);
        vz::tools::write_packed(packed, argv[2]);
        std::printf("packed %zu files into %zu bytes\n", packed.index.size(), packed.blob.size());
    } catch (std::exception const& error) {
        std::fprintf(stderr, "pack_assets: %s\n", error.what());
        return 1;
    }
    return 0;
}
