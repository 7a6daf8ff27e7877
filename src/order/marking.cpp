#include "order/marking.hpp"

#include "browser/program.hpp"

namespace order {

void initOrder(OrderState& order) {
    order.tag.marks = {};
    order.loaded = 0;
    order.tag.saved = 0;
    order.tag.header = "Dont chnge file4.5";
}

void toggleMark(browser::Program& /*program*/) {}

void resetOrder(OrderState& order) {
    order.tag.marks = {};
    order.used = 0;
    order.loaded = 0;
    order.tag.saved = 0;
}

}  // namespace order
