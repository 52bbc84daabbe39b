import { setLocale, translate, type Locale } from "../i18n";
import { toast } from "../kit";

// Takes the language into use at once; a choice that could not be stored still applies for this
// session, and the user is told so.
export function chooseLanguage(locale: Locale): void {
  if (!setLocale(locale)) {
    toast.error(translate("Không lưu được ngôn ngữ. Lựa chọn vẫn được dùng trong phiên này."));
  }
}
