// Text for matching: decomposed, combining marks dropped, lower case ("Šablonai" → "sablonai").
export function fold(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}
