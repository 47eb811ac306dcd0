/*
 * Cuts a file into shards, any needed of which rebuild it, and puts it together again, with
 * Reed-Solomon coding over a Cauchy matrix. Both directions go stripe by stripe, kStripe bytes of
 * each shard at a time, so memory does not grow with the file. The shards hold no header: decode
 * has to be given the same needed and total as encode, each shard's index, which is its place in
 * outputs, and the file's length, without which the zero padding could not be cut off.
 */
#include "vault/erasure_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "core_failure.h"

namespace tarvex::corelib::erasure {

namespace {

namespace fs = std::filesystem;

// The first needed rows are the identity, which leaves the data shards as plain pieces of the
// file; the rest give parity. Any needed rows can be inverted, and decode depends on that.
std::vector<std::uint8_t> cauchy(unsigned needed, unsigned total) {
    std::vector<std::uint8_t> matrix(static_cast<std::size_t>(total) * needed);
    gf_gen_cauchy1_matrix(matrix.data(), static_cast<int>(total), static_cast<int>(needed));
    return matrix;
}

void check(unsigned needed, unsigned total) {
    if (needed < 1 || total < needed || total > kMaxTotal) throw CoreFailure("not a valid shard scheme");
}

void readExactly(std::ifstream& in, std::uint8_t* into, std::size_t n) {
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
    // A short or failed read fills the rest with zeros, which pads the last stripe; encode looks
    // for real read errors after its loop.
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    std::fill(into + got, into + n, 0);
}

}  // namespace

std::uint64_t shardBytes(std::uint64_t fileBytes, unsigned needed) {
    const std::uint64_t stripe = static_cast<std::uint64_t>(needed) * kStripe;
    // With needed 3 and a file of seven times kStripe this gives 3 stripes, so each shard is three
    // times kStripe. An empty file still gets one stripe. needed must not be zero.
    const std::uint64_t stripes = std::max<std::uint64_t>(1, (fileBytes + stripe - 1) / stripe);
    return stripes * kStripe;
}

void encode(const fs::path& file, unsigned needed, const std::vector<fs::path>& outputs) {
    const auto total = static_cast<unsigned>(outputs.size());
    check(needed, total);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) throw CoreFailure("cannot read " + file.string());
    std::ifstream in(file, std::ios::binary);
    std::vector<std::ofstream> out;
    for (const auto& path : outputs) {
        out.emplace_back(path, std::ios::binary | std::ios::trunc);
        if (!out.back()) throw CoreFailure("cannot write " + path.string());
    }
    if (!in) throw CoreFailure("cannot read " + file.string());
    const auto parity = total - needed;
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(needed) * std::max(parity, 1u) * 32);
    if (parity > 0) {
        // For 4 of 6 the matrix has 24 bytes and the parity rows start at 16.
        const auto matrix = cauchy(needed, total);
        ec_init_tables(static_cast<int>(needed), static_cast<int>(parity),
                       const_cast<std::uint8_t*>(&matrix[needed * needed]), tables.data());
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total) * kStripe);
    std::vector<std::uint8_t*> pieces(total);
    // The pieces lie one after another, so a single read of the stripe fills the data pieces, and
    // the parity pieces follow them.
    for (unsigned i = 0; i < total; ++i) pieces[i] = buffer.data() + i * kStripe;
    const auto stripes = shardBytes(size, needed) / kStripe;
    for (std::uint64_t s = 0; s < stripes; ++s) {
        readExactly(in, buffer.data(), static_cast<std::size_t>(needed) * kStripe);
        if (parity > 0)
            ec_encode_data(static_cast<int>(kStripe), static_cast<int>(needed), static_cast<int>(parity),
                           tables.data(), pieces.data(), pieces.data() + needed);
        for (unsigned i = 0; i < total; ++i) {
            // With one shard needed, every shard is a copy of the data piece.
            const auto* piece = needed == 1 ? pieces[0] : pieces[i];
            out[i].write(reinterpret_cast<const char*>(piece), kStripe);
        }
    }
    if (in.bad()) throw CoreFailure("cannot read " + file.string());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Flushed first, so that a write that fails only when the buffer is emptied is still
        // noticed.
        out[i].flush();
        if (!out[i]) throw CoreFailure("cannot write " + outputs[i].string());
    }
}

void decode(const std::map<unsigned, fs::path>& shards, unsigned needed, unsigned total,
            std::uint64_t fileBytes, const fs::path& output) {
    check(needed, total);
    std::vector<unsigned> rows;
    for (const auto& [index, path] : shards) {
        if (index >= total) throw CoreFailure("not a shard of this file");
        // The map is in index order, so data shards are taken before parity: with needed 3, shards
        // 0, 2, 3 and 4 give rows 0, 2 and 3, and shard 4 is not opened.
        if (rows.size() < needed) rows.push_back(index);
    }
    if (rows.size() < needed) throw CoreFailure("not enough shards to rebuild the file");
    std::vector<std::ifstream> in;
    for (const auto row : rows) {
        in.emplace_back(shards.at(row), std::ios::binary);
        if (!in.back()) throw CoreFailure("cannot read shard " + std::to_string(row));
    }
    // The rows of the encoding matrix that the chosen shards came from, inverted, give the data
    // pieces back from them.
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(needed) * needed * 32);
    // Distinct indexes all below needed are exactly the data shards, so nothing has to be
    // calculated. With needed 1 each shard is already a copy of the data.
    const bool plain =
        needed == 1 || std::all_of(rows.begin(), rows.end(), [&](unsigned r) { return r < needed; });
    if (!plain) {
        const auto matrix = cauchy(needed, total);
        std::vector<std::uint8_t> chosen(static_cast<std::size_t>(needed) * needed);
        for (unsigned r = 0; r < needed; ++r)
            std::copy_n(&matrix[rows[r] * needed], needed, &chosen[r * needed]);
        std::vector<std::uint8_t> inverse(chosen.size());
        if (gf_invert_matrix(chosen.data(), inverse.data(), static_cast<int>(needed)) != 0)
            throw CoreFailure("the shards do not rebuild the file");
        ec_init_tables(static_cast<int>(needed), static_cast<int>(needed), inverse.data(), tables.data());
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) throw CoreFailure("cannot write " + output.string());
    std::vector<std::uint8_t> source(static_cast<std::size_t>(needed) * kStripe);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(needed) * kStripe);
    std::vector<std::uint8_t*> sourcePieces(needed), dataPieces(needed);
    for (unsigned i = 0; i < needed; ++i) {
        sourcePieces[i] = source.data() + i * kStripe;
        dataPieces[i] = data.data() + i * kStripe;
    }
    // For an empty file the loop reads no shard and the output stays empty.
    std::uint64_t left = fileBytes;
    while (left > 0) {
        for (unsigned r = 0; r < needed; ++r) {
            in[r].read(reinterpret_cast<char*>(sourcePieces[r]), kStripe);
            if (in[r].gcount() != static_cast<std::streamsize>(kStripe))
                throw CoreFailure("a shard is cut short");
        }
        const std::uint8_t* result = source.data();
        if (!plain) {
            ec_encode_data(static_cast<int>(kStripe), static_cast<int>(needed), static_cast<int>(needed),
                           tables.data(), sourcePieces.data(), dataPieces.data());
            result = data.data();
        } else if (needed > 1) {
            // The data shards in index order are the stripe itself.
            for (unsigned r = 0; r < needed; ++r) std::copy_n(sourcePieces[r], kStripe, dataPieces[rows[r]]);
            result = data.data();
        }
        // Cuts off the padding: a file of seven times kStripe with needed 3 is written as 3, 3 and
        // 1 times kStripe.
        const auto n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(needed) * kStripe);
        out.write(reinterpret_cast<const char*>(result), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.flush();
    if (!out) throw CoreFailure("cannot write " + output.string());
}

}  // namespace tarvex::corelib::erasure
