export { articleLanguageOptions, languageList, strongLocalLanguages, videoLanguageOptions } from "./languages";
export { Select, type SelectOption, type SelectProps } from "./Select";
