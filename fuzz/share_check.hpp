// One pass of every reader of shared files over untrusted bytes: the ZIP layer, the
// package and preset openers and the manifest reader with its conversions. Used by the
// seeded fuzz test and the libFuzzer entry points; returns false only when a property
// that must hold for every input is broken (a manifest that does not read back equal).
// Header-only, so the test suite and each fuzz target build it against the core alone.
#pragma once

#include <string>
#include <string_view>

#include "core/manifest.hpp"
#include "core/package.hpp"
#include "core/preset.hpp"
#include "core/zip.hpp"

namespace zembrio::share_check {

inline bool manifest_text(std::string_view text);

inline bool archive_bytes(std::string_view bytes) {
    if (auto archive = ZipArchive::parse(std::string(bytes))) {
        for (const ZipEntry& e : archive->entries()) (void)archive->read(e.name);
    }
    if (auto opened = package::open(std::string(bytes))) {
        ImportReport report;
        (void)package::check_documents(opened->archive, opened->manifest.assets, report);
        (void)package::merge(opened->manifest, {}, report);
        if (!manifest_text(opened->manifest.to_json().value_or(""))) return false;
    }
    (void)preset::from_bytes(std::string(bytes));
    return true;
}

inline bool manifest_text(std::string_view text) {
    auto m = Manifest::from_json(text);
    if (!m) return true;
    (void)m->validate();
    (void)m->slot_assignments();
    (void)manifest::config_from_fragment(*m);
    auto json = m->to_json();
    if (!json) return false;
    auto back = Manifest::from_json(*json);
    return back && *back == *m;
}

}  // namespace zembrio::share_check
