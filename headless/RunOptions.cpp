/*
 * Helpers behind the handlers that AddRunOptions installs, and the one shared table of the run's
 * options alone.
 */
#include "RunOptions.h"

namespace sorvanel {

int32_t CellPixelsValue(const std::string& name, const std::string& text)
{
    // Text that does not parse and a value other than 1, 2 or 4 get the same message.
    const std::optional<uint64_t> pixels = PlainDecimal(text, 4);
    if (!pixels || !IsCellPixels(static_cast<int64_t>(*pixels)))
        throw TUsageError(name + ": '" + text + "' is not 1, 2 or 4");
    return static_cast<int32_t>(*pixels);
}

void AddParameterText(TRunOptions& options, const std::string& parameter, bool flag, TArgumentReader& r)
{
    if (flag) {
        r.Flag();
        // A flag carries no value on the command line, so it is recorded as the text "1".
        options.Parameters.emplace_back(parameter, "1");
    } else {
        options.Parameters.emplace_back(parameter, r.Value());
    }
}

const TOptionTable<TRunOptions>& RunOptionTable()
{
    // Built once on first use; the language makes this static initialisation thread-safe.
    static const TOptionTable<TRunOptions> table = [] {
        TOptionTable<TRunOptions> t;
        AddRunOptions(t);
        return t;
    }();
    return table;
}

} // namespace sorvanel
