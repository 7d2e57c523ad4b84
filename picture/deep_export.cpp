/*
 * Describes a deep graph's picture in text chunks and supplies its rows. A DeepPictureRows request
 * becomes a view through view_of, both for the check in deep_picture_problem and for the
 * preparation in deep_computed_rows, so the two judge the same view. Once the engine is prepared,
 * DeepRows owns it and turns each row of counts into colour indices.
 */
#include "picture/deep_export.h"

#include <new>

#include "picture/picture_texts.h"
#include "render/deep_rows.h"
#include "render/deep_preparation.h"
#include "storage/raster.h"

namespace orv {

namespace {

// re + im i, with the sign of the imaginary part as its operator.
std::string centre_text(const DeepRecord& record) {
    const std::string& im = record.im;
    const bool negative = !im.empty() && im[0] == '-';
    // A written sign is dropped because the operator already shows it: "-0.5" gives " - 0.5i", and
    // both "0.5" and "+0.5" give " + 0.5i".
    const size_t digits = !im.empty() && (im[0] == '-' || im[0] == '+') ? 1 : 0;
    return record.re + (negative ? " - " : " + ") + im.substr(digits) + "i";
}

DeepView view_of(const DeepPictureRows& request) {
    DeepView view = deep_view_of(request.record);
    // The request's escape test replaces whatever the record's view came with.
    view.test = request.test;
    return view;
}

class DeepRows : public ComputedRows {
public:
    // Members are initialised in the order of their declaration, so engine_ already holds the
    // engine when source_ takes its pointer. Declaring source_ first would hand it a pointer not
    // yet set.
    DeepRows(std::unique_ptr<DeepEngine> engine, const DeepPictureRows& request)
        : engine_(std::move(engine)),
          limit_(request.record.limit),
          source_(DeepScan{engine_.get(), request.first_row, request.rows, false, request.threads, request.kernel,
                           request.while_waiting}) {}
    // Writes one byte for each of the source's columns, so colours must have room for that many.
    void next(uint8_t* colours) override {
        const int32_t* counts = source_.next();
        for (int column = 0; column < source_.columns(); ++column)
            colours[column] = deep_colour_index(counts[column], limit_);
    }
    void cancel() override { source_.cancel(); }

private:
    std::unique_ptr<DeepEngine> engine_;  // outlives the source
    int32_t limit_;
    DeepRowSource source_;
};

}  // namespace

std::vector<PngText> deep_picture_texts(const std::string& graph_name, const StoredGraph& graph, int scale,
                                        EscapeTest test) {
    // Centre and size are quoted from the record's own strings and never pass through a double,
    // which would lose digits at this depth.
    const DeepRecord& record = graph.deep;
    std::string description = "Mandelbrot set around " + centre_text(record) + ", size " + record.size +
                              ", deep graph, iteration limit " + std::to_string(record.limit) + ", " +
                              (test == EscapeTest::square ? "square" : "sum") + " escape test";
    if (scale > 0)
        description += ", scale " + std::to_string(scale) + " (" + std::to_string(raster_columns * scale) + " x " +
                       std::to_string(raster_rows * scale) + " pixels)";
    std::vector<PngText> texts{
        {"Title", graph_name},
        {"Description", description},
        {"Kind", "deep graph (finer than doubles resolve)"},
        {"Centre", centre_text(record)},
        {"Size", record.size},
        {"Iteration limit", std::to_string(record.limit)},
        {"Escape test", test_text(test)},
    };
    if (scale > 0) texts.push_back({"Scale", std::to_string(scale)});
    add_closing_texts(texts, graph, scale);
    return texts;
}

std::string deep_picture_problem(const DeepPictureRows& request) { return deep_view_problem(view_of(request)); }

std::unique_ptr<ComputedRows> deep_computed_rows(const DeepPictureRows& request) {
    std::string problem;
    // The engine comes back null both when the caller stops it and when it fails; this flag tells
    // the two apart.
    bool stopped = false;
    std::unique_ptr<DeepEngine> engine =
        prepare_deep_engine(view_of(request), request.scale, request.threads, problem, [&] {
            // Called before the question whether to go on, so the caller's waiting work runs even
            // in the round that stops. Without keep_preparing the preparation is never stopped
            // from here.
            if (request.while_waiting) request.while_waiting();
            stopped = request.keep_preparing && !request.keep_preparing();
            return !stopped;
        });
    if (engine) return std::make_unique<DeepRows>(std::move(engine), request);
    // The view was checked before: what else stops the engine is the caller, or memory.
    if (stopped) return nullptr;
    // problem is not passed on, so callers must have asked deep_picture_problem first; otherwise
    // an unusable view would be taken for memory running out.
    throw std::bad_alloc();
}

}  // namespace orv
