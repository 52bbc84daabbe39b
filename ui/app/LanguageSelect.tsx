import { useId } from "react";
import { translate, type Locale } from "../i18n";
import { Select } from "../kit";
import { chooseLanguage } from "./languageChoice";
import { useLocale } from "./useLocale";

export function LanguageSelect() {
  const locale = useLocale() ?? "vi";
  const id = useId();
  return (
    <label htmlFor={id} className="block text-control font-medium">
      {translate("Ngôn ngữ")}
      <Select
        id={id}
        data-testid="language-switch"
        aria-label={translate("Ngôn ngữ")}
        value={locale}
        onChange={(event) => chooseLanguage(event.target.value as Locale)}
      >
        <option value="vi" lang="vi">
          Tiếng Việt
        </option>
        <option value="en" lang="en">
          English
        </option>
      </Select>
    </label>
  );
}
