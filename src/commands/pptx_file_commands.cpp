/*
 * Hands the payload text to the decoder and answers its JSON.
 */
#include "commands/pptx_file_commands.h"

#include "pptx_file/chart_pictures.h"

namespace commands {

Outcome slide_chart_decode(Call& call) {
    return Answer(TRY(pptx_file::decode_tag_payload(call.args.text("payload"))));
}

}  // namespace commands
