program show;
uses rom;
begin
  writeln(kopf[low(kopf)], ' ', kopf[high(kopf)]);
end.
