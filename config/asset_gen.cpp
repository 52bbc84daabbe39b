// corvessa_asset_gen DIST_DIR OUT_CPP OUT_BIN
// Packs the interface build's output folder into the program's embedded asset table.
#include <iostream>

#include "config/asset_pack.h"

int main(int argc, char** argv) {
    // Exactly three arguments are required: the folder, the generated source path and the blob
    // file path; anything else exits with 2.
    if (argc != 4) {
        std::cerr << "usage: corvessa_asset_gen DIST_DIR OUT_CPP OUT_BIN\n";
        return 2;
    }
    auto files = corvessa::collect_asset_files(argv[1]);
    if (!files) {
        std::cerr << "corvessa_asset_gen: " << files.error() << '\n';
        return 1;
    }
    // Packing checks the folder's layout and compresses each distinct content; every failure exits
    // with 1 and prints its message.
    auto pack = corvessa::build_asset_pack(std::move(*files));
    if (!pack) {
        std::cerr << "corvessa_asset_gen: " << pack.error() << '\n';
        return 1;
    }
    if (auto written = corvessa::write_table_source(*pack, argv[2], argv[3]); !written) {
        std::cerr << "corvessa_asset_gen: " << written.error() << '\n';
        return 1;
    }
    std::size_t stored = 0;
    // The reported size sums the compressed blobs, so contents shared by several paths count once.
    for (const auto& blob : pack->blobs) stored += blob.compressed.size();
    std::cout << "embedded " << pack->assets.size() << " paths in " << pack->blobs.size() << " blobs, " << stored
              << " bytes\n";
    return 0;
}
