// payload_pack: the build tool that writes the setup program's payload container.
//   payload_pack --output <container> --entry <name> <file> [--entry <name> <file>]...
// The entries go into the container in the order given. The written container is read back with
// the setup program's own reader before it replaces the old one, so a container the program would
// refuse never reaches the build.
#include "payload_pack/pack.h"
#include "setup/payload.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ft;

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::msg("cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error::msg("cannot read " + path);
    return bytes;
}

// Written beside the target and renamed over it, so an interrupted build leaves no half container.
Status write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return Error::msg("cannot create " + temp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return Error::msg("cannot write " + temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return Error::msg("cannot rename " + temp + " to " + path + ": " + ec.message());
    return success();
}

Status verify(const std::vector<std::uint8_t>& container, const std::vector<payload_pack::Input>& inputs) {
    auto entries = TRY(payload::read_entries(container).context("the written container does not read back"));
    if (entries.size() != inputs.size()) return Error::msg("the written container lost entries");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (entries[i].name != inputs[i].name || entries[i].bytes != inputs[i].bytes)
            return Error::msg("the written container differs at " + inputs[i].name);
    }
    return success();
}

Status run(int argc, char** argv) {
    std::string output;
    std::vector<payload_pack::Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--entry" && i + 2 < argc) {
            std::string name = argv[++i];
            const std::string path = argv[++i];
            auto bytes = TRY(read_file(path));
            inputs.push_back({std::move(name), std::move(bytes)});
        } else {
            return Error::msg("usage: payload_pack --output <container> --entry <name> <file>...");
        }
    }
    if (output.empty()) return Error::msg("usage: payload_pack --output <container> --entry <name> <file>...");
    auto container = TRY(payload_pack::build_container(inputs));
    TRY_STATUS(verify(container, inputs));
    return write_file(output, container);
}

}  // namespace

int main(int argc, char** argv) {
    auto status = run(argc, argv);
    if (!status.ok()) {
        std::fprintf(stderr, "payload_pack: %s\n", status.error().text().c_str());
        return 1;
    }
    return 0;
}
