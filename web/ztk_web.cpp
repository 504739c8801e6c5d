// The browser's door to ztk.h: identification as JSON, and conversions whose pieces and progress go to JavaScript.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <emscripten/emscripten.h>

#include "stream/readable_form.h"
#include "ztk08f/ztk.h"

// The worker installs Module.ztkWrite and Module.ztkProgress before it calls in. A piece is copied
// out of the module's memory at once, so the module never holds a whole export; the progress
// answer is the stop request, read from a shared flag where the page has one.
EM_JS(int, ztk_web_write_piece, (const void *bytes, size_t size), {
    return Module.ztkWrite(HEAPU8.subarray(bytes, bytes + size)) ? 0 : 1;
});
EM_JS(int, ztk_web_progress, (int percent), { return Module.ztkProgress(percent) ? 1 : 0; });

namespace {

int writePiece(void *, const void *bytes, size_t size) { return ztk_web_write_piece(bytes, size); }
int onProgress(void *, int percent) { return ztk_web_progress(percent); }

// What the page shows of an identification, as a JSON object; the header's texts keep their bytes,
// each the character of its own value, as the readable form of a stream has them.
class Fields {
public:
    Fields &text(const char *key, std::string_view value) { return add(key, ztkf::jsonString(value, true)); }
    Fields &number(const char *key, long long value) { return add(key, std::to_string(value)); }
    Fields &flag(const char *key, int value) { return add(key, value != 0 ? "true" : "false"); }
    std::string str() const { return body_ + "}"; }

private:
    Fields &add(const char *key, const std::string &json) {
        body_ += (body_.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + json;
        return *this;
    }
    std::string body_ = "{";
};

std::string describe(const ztk_identification &id) {
    const auto bytes = [](const char *text, std::size_t length) { return std::string_view(text, length); };
    Fields o;
    o.text("family", id.family_name).text("product", id.product).text("productRelease", id.product_release);
    o.text("pronom", id.pronom_id).text("mime", id.mime_type);
    o.flag("headerFits", id.header_fits).text("misfit", id.misfit);
    o.text("typeName", bytes(id.type_name, id.type_name_length));
    o.text("versionText", bytes(id.version_text, id.version_text_length));
    o.number("pageLength", id.page_length).number("leftMargin", id.left_margin).number("rightMargin", id.right_margin);
    o.number("tabStops", static_cast<long long>(id.tab_stop_count));
    o.flag("header", id.block_a.present).flag("footer", id.block_b.present);
    return o.str();
}

}  // namespace

extern "C" {

// The identification of data[0..size) as a JSON object (malloc'd, the caller frees it), or null
// when it is no PFS document.
EMSCRIPTEN_KEEPALIVE char *ztk_web_identify(const void *data, size_t size) {
    ztk_identification *id = nullptr;
    if (ztk_identify_memory(data, size, &id) != ZTK_OK) return nullptr;
    const std::string json = describe(*id);
    ztk_identification_free(id);
    char *copy = static_cast<char *>(std::malloc(json.size() + 1));
    if (copy != nullptr) std::memcpy(copy, json.c_str(), json.size() + 1);
    return copy;
}

// Converts data[0..size) into format with the code page, handing the output to Module.ztkWrite
// piece by piece and the progress to Module.ztkProgress. Returns the status; the failure's words
// (malloc'd, the caller frees them) go to *failure when there are any.
EMSCRIPTEN_KEEPALIVE int ztk_web_convert(const void *data, size_t size, int format, const char *codePage,
                                         char **failure) {
    ztk_input input{};
    input.struct_size = sizeof input;
    input.kind = ZTK_INPUT_MEMORY;
    input.data = data;
    input.size = size;
    ztk_output output{};
    output.struct_size = sizeof output;
    output.kind = ZTK_OUTPUT_CALLBACK;
    output.write = writePiece;
    ztk_options options;
    ztk_options_init(&options);
    options.format = format;
    options.code_page = codePage;
    options.progress = onProgress;
    ztk_report *report = nullptr;
    const int status = ztk_convert(&input, &output, &options, &report);
    *failure = nullptr;
    const char *words = report != nullptr ? ztk_report_failure(report) : "";
    if (status != ZTK_OK && words[0] != '\0') *failure = strdup(words);
    ztk_report_free(report);
    return status;
}

}  // extern "C"
