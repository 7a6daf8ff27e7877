/*
 * Builds the block a save writes, judges one read back, and copies an accepted one into the order.
 * Nothing here touches a file or the screen, so for a load the caller reads and unscrambles the
 * block, asks for the verdict, and only then takes it.
 */
#include "order/saving.hpp"

#include "order/tag_codec.hpp"

namespace order {

TagBlock savedBlock(const TagBlock& tag, const std::optional<Answers>& answers) {
    TagBlock block = tag;
    if (answers) {
        block.customerName = answers->customerName;
        block.address = answers->address;
        block.phone = answers->phone;
        block.fileName = answers->fileName;
        block.saved = 1;
    }
    // The checksum must follow the answers, because it is derived from the telephone they may just
    // have replaced.
    block.checksum = phoneChecksum(block.phone);
    tagFileBaseName(block);
    return block;
}

LoadVerdict loadVerdict(std::size_t blockBytes, const TagBlock& block) {
    if (blockBytes < TAG_BLOCK_SIZE) {
        return LoadVerdict::Short;
    }
    return hasValidChecksum(block) ? LoadVerdict::Valid : LoadVerdict::NotValid;
}

bool holdsTagTexts(const TagBlock& block) {
    return isTagText(block.customerName) && isTagText(block.address) && isTagText(block.phone) &&
           isTagText(block.fileName);
}

void takeLoadedOrder(OrderState& order, const TagBlock& block, std::int64_t usedKb) {
    order.tag = block;
    order.used = usedKb;
    order.loaded = 1;
    order.marksChanged = false;
}

void takeForcedOrder(OrderState& order, const TagBlock& block) {
    order.tag = block;
    order.marksChanged = false;
}

}  // namespace order
