/*
 * Sets a record's identifier and derives its user-default flag and icon slot.
 */
#include "language/language_record.h"

#include "platform/os/locale_data.h"

void LanguageRecord::SetLanguageId(std::int32_t Id) {
  LanguageId = Id;
  IsUserDefault = Id == static_cast<std::int32_t>(os::GetUserDefaultLangID());
  IconIndex = -1;
}
